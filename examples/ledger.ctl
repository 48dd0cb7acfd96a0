ledger.dat
ledger.csv
I,1,4
C,5,20
P,25,5.2,>,1000
i,30,2
c,32,2
